/*
 * Asks R through the shell which packages load, and runs a script file that it first writes into
 * the scratch folder; results come back as RunCommand's status and output.
 */
#include "support/r_script.h"

#include "support/bytes.h"

namespace varo_test {

std::string MissingRPackages(std::initializer_list<std::string_view> packages) {
    if (!HaveProgram("Rscript")) {
        return "Rscript";
    }
    std::string missing;
    for (const std::string_view package : packages) {
        const std::string command = "Rscript --vanilla -e 'quit(status = !requireNamespace(\"" +
                                    std::string(package) + "\", quietly = TRUE))'";
        // requireNamespace answers TRUE for a package that loads, and the negation turns that into
        // exit status 0, so another status counts the package as missing.
        if (RunCommand(command, false).status != 0) {
            if (!missing.empty()) {
                missing += '/';
            }
            missing += package;
            missing += " (R package)";
        }
    }
    return missing;
}

CommandOutput RunRScript(const std::string& script, const ScratchFolder& folder) {
    const std::filesystem::path path = folder.path("script.R");
    WriteBytes(path, script);
    return RunCommand("cd " + Quoted(folder.root()) + " && Rscript --vanilla " + Quoted(path),
                      false);
}

}  // namespace varo_test
