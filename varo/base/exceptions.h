// The framework's invalid-argument exception, thrown by the exported file readers.
#pragma once

#include <stdexcept>
#include <string>

class CInvalidArgException : public std::invalid_argument {
  public:
    explicit CInvalidArgException(const std::string& what = "invalid argument")
        : std::invalid_argument(what) {}
};
