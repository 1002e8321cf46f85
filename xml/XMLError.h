#pragma once
// What the element-tree writer throws when a libxml2 text-writer call fails.
#include <stdexcept>
#include <string>

class XMLError : public std::runtime_error {
 public:
  explicit XMLError(const std::string& message) : std::runtime_error(message) {}
};
