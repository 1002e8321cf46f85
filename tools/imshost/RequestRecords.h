#pragma once
// Building the host's request records the way a host compiled against the record headers
// does: the record's exported constructor (found by its symbol in the loaded library) builds
// it, then the script's fields are stored into its public members.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/ImsData.h"
#include "tools/imshost/RecordFields.h"

namespace imshost {

// The address of an exported symbol of the loaded library, or null.
using SymbolLookup = std::function<void*(const char* symbol)>;

// The record type built for a request, or null when the request carries a plain record.
const char* RequestRecordType(int reqId);
// The field names a request's record takes, in member order (empty for a plain record).
std::vector<std::string> RequestRecordFields(int reqId);

// The request's record with its fields set. Null with *error naming the problem for a field
// the record does not have, a value that does not read as the field's type, or a constructor
// missing from the library; fields for a plain record are an error too. Values: numbers in
// decimal, flags 1/0/true/false, lists separated by ',', config features as key:value.
ImsData* BuildRequestRecord(int reqId, const std::vector<std::pair<std::string, std::string>>& fields,
                            const SymbolLookup& lookup, std::string* error);

// The script fields of a request record whose demangled dynamic type is `type`, in table
// order; false for a type without a builder.
bool ReadRequestRecordFields(const std::string& type, ImsData& record,
                             std::vector<RecordField>* out);

}  // namespace imshost
