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
  // A long text member read in place (a SIP message of megabytes is not copied once more):
  // valid while the record is lent; value is then empty.
  const std::string* lent = nullptr;
  const std::string& Value() const { return lent ? *lent : value; }
};

// Text members longer than this are read in place (RecordField::lent), printed and kept by
// their start: the host holds no whole copy of a SIP message of megabytes.
constexpr size_t kLongestText = 64 * 1024;

// The fields of a record whose demangled dynamic type is `type`, in member order; false for a
// type the table does not know.
bool ReadRecordFields(const std::string& type, ImsData& record, std::vector<RecordField>* out);

// " name=value name=\"text\" ..." (each field with a leading blank); quotes, backslashes and
// line ends inside texts are escaped, so one record stays on one line; a text longer than
// kLongestText is cut there, its whole length after it ("text=\"...\"(cut from N bytes)").
// Sized once, with room for a short prefix and line end around it.
std::string FormatFields(const std::vector<RecordField>& fields);

}  // namespace imshost
