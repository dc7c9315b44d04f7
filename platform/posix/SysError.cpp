/*
 * Captures errno as a value and turns it into text.
 */
#include "SysError.h"

#include <cerrno>
#include <cstring>

std::string SysError::Message() const { return std::strerror(code); }

SysError LastSysError() { return SysError{errno}; }
