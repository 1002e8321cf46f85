/*
 * Turns an answer record into a one-element XML document: a node tree is filled first and then
 * serialised into memory. A null record or a writer error is logged and gives an empty string.
 */
#include "xml/EucBodyCreator.h"

#include "runtime/Log.h"
#include "runtime/records/SmsRecords.h"
#include "xml/XMLBuilder.h"
#include "xml/XMLError.h"
#include "xml/XMLMemoryWriter.h"

std::string EucBodyCreator::MakeEucrResponse(EucResponseData* data) {
  if (data == nullptr) {
    IMS_LOG(1, "%s: no answer record", METHOD_NAME);
    return std::string();
  }
  try {
    XMLMemoryWriter memory;
    XMLBuilder builder(&memory);
    XMLNode& root = builder.addNode("EndUserConfirmationResponse");
    root.attributes["id"] = data->mConfirmationId;
    // Any answer besides 0 and 1 leaves "value" out, and the element is still written.
    if (data->mAnswer == 0) {
      root.attributes["value"] = "accept";
    } else if (data->mAnswer == 1) {
      root.attributes["value"] = "decline";
    }
    if (!data->mPin.empty()) root.attributes["pin"] = data->mPin;
    builder.write();
    return memory.getContent();
  } catch (const XMLError& e) {
    IMS_LOG(1, "%s: %s", METHOD_NAME, e.what());
    return std::string();
  }
}
