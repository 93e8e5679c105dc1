// Exceptions of the kriging model and its matrix code: BaseException carries a message,
// NumericException reports a matrix that cannot be decomposed, MatrixException an operation the
// matrix does not offer (it carries no message).
#pragma once

#include <stdexcept>
#include <string>

namespace NKGrid {

class BaseException : public std::runtime_error {
  public:
    explicit BaseException(const std::string& message) : std::runtime_error(message) {}
};

// Thrown by LUDecompose when a row holds no element of magnitude 1.5e-16 or more.
class NumericException : public BaseException {
  public:
    NumericException() : BaseException("Numeric Exception") {}
};

// Thrown by the matrix operations that are not implemented and by a matrix used with
// dimensions it cannot serve. It keeps nothing of the text it is given.
class MatrixException {
  public:
    explicit MatrixException(std::string text) { (void)text; }
};

}  // namespace NKGrid
