#pragma once
// Writes the body of the device's answer to an end-user confirmation request.
#include <string>

class EucResponseData;

class EucBodyCreator {
 public:
  EucBodyCreator() {}
  virtual ~EucBodyCreator() {}

  virtual const char* GetName() { return "EUCRRESPONSE-CREATOR"; }

  // The whole document, or empty when the writer failed (the answer then counts as failed).
  std::string MakeEucrResponse(EucResponseData* data);
};
