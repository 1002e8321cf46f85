#pragma once
// Request identifiers by the names of their constants, for scripts.
#include <string>

namespace imshost {

// The identifier of a RequestId constant name, or -1.
int RequestConstant(const std::string& name);
// The constant's name of an identifier, or null.
const char* RequestConstantName(int id);

}  // namespace imshost
