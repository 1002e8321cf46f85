#pragma once
// Building the host's request records the way a host compiled against the record headers
// does: the record's exported constructor (found by its symbol in the loaded library) builds
// it, then the script's fields are stored into its public members.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/ImsData.h"
#include "tools/imshost/FieldTable.h"
#include "tools/imshost/RecordFields.h"

namespace imshost {

struct RequestRecordInfo {
  std::string type;
  std::vector<int> requests;
  const std::vector<Field>* fields;
};

// Every request record the host tool builds, with its fields.
std::vector<RequestRecordInfo> RequestRecordTable();

// The record type built for a request, or null when the request carries a plain record.
const char* RequestRecordType(int reqId);
// The field paths a request's record takes with their types, in member order (empty for a
// plain record).
std::vector<std::pair<std::string, std::string>> RequestRecordFields(int reqId);

// The request's record with its fields set. Null with *error naming the problem for a field
// the record does not have, a value that does not read as the field's type, or a constructor
// missing from the library; fields for a plain record are an error too. Values: numbers in
// decimal, flags 1/0/true/false, lists separated by ',', text maps as key:value; paths as
// FieldTable.h describes them.
ImsData* BuildRequestRecord(int reqId, const std::vector<std::pair<std::string, std::string>>& fields,
                            const SymbolLookup& lookup, std::string* error);

// The script fields of a request record whose demangled dynamic type is `type`, in table
// order; false for a type without a builder.
bool ReadRequestRecordFields(const std::string& type, ImsData& record,
                             std::vector<RecordField>* out);

}  // namespace imshost
