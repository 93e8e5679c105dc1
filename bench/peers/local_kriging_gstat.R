# Ordinary kriging over the 32 nearest samples with gstat, on a spread subset of the nodes of the
# comparison grid, as an R user would: krige(z ~ 1, samples, nodes, vgm(...), nmax = 32).
# Usage: Rscript local_kriging_gstat.R SAMPLES NSUB OUT.csv [NX NY STEP NUGGET SILL RANGE NMAX]
#   The grid is NX x NY cell centres of STEP from (0, 0) (default 1000 x 800, step 10); NSUB
#   nodes evenly spread over it (by node index, x fastest) are kriged. Writes node (0-based
#   index), pred, var with 17 significant digits; prints one JSON line with the time of krige().
suppressPackageStartupMessages({library(sp); library(gstat)})
a <- commandArgs(trailingOnly = TRUE)
num <- function(k, default) if (length(a) >= k) as.numeric(a[k]) else default
nsub <- as.integer(a[2])
nx <- num(4, 1000); ny <- num(5, 800); step <- num(6, 10)
model <- vgm(num(8, 150000), "Sph", num(9, 3000), num(7, 25))
nmax <- num(10, 32)
d <- read.csv(a[1], header = FALSE, col.names = c("x", "y", "z"))
coordinates(d) <- ~x + y
node <- unique(round(seq(0, nx * ny - 1, length.out = nsub)))
g <- data.frame(x = (node %% nx + 0.5) * step, y = (node %/% nx + 0.5) * step)
coordinates(g) <- ~x + y
t <- system.time(k <- krige(z ~ 1, d, g, model = model, nmax = nmax, debug.level = 0))[["elapsed"]]
write.table(data.frame(node = node, pred = sprintf("%.17g", k$var1.pred),
                       var = sprintf("%.17g", k$var1.var)),
            a[3], sep = ",", quote = FALSE, row.names = FALSE)
cat(sprintf('{"tool":"gstat","samples":%d,"nodes":%d,"krige_s":%.4f}\n', nrow(d@coords),
            length(node), t))
