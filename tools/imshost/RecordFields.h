#pragma once
// Reading lent response and notification records field by field, through the layouts of the
// public record headers only (nothing of the library is linked or called).
#include <string>
#include <vector>

#include "runtime/ImsData.h"

namespace imshost {

struct RecordField {
  std::string name;
  std::string value;  // lists joined with ','
  bool text = false;  // printed quoted
};

// The fields of a record whose demangled dynamic type is `type`, in member order; false for a
// type the table does not know.
bool ReadRecordFields(const std::string& type, ImsData& record, std::vector<RecordField>* out);

// " name=value name=\"text\" ..." (each field with a leading blank); quotes, backslashes and
// line ends inside texts are escaped, so one record stays on one line.
std::string FormatFields(const std::vector<RecordField>& fields);

}  // namespace imshost
