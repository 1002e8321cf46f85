#pragma once
// Makes one libxml2 text-writer call of the code under test fail, as a full disk or a broken
// encoder would. The program defines the calls itself; unarmed, they pass straight through.
#include <string>

namespace zeltest {

// The `nth` call (from 1) of the text-writer function named without its "xmlTextWriter"
// prefix ("StartElement", "EndDocument", ...) returns -1; later calls pass again.
void FailTextWriterCall(const std::string& function, int nth = 1);
void ResetTextWriterFailure();

}  // namespace zeltest
