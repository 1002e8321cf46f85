#pragma once
// The dialog of one publication: what it publishes for, the entity tag of the last 2xx and
// the expiry the publication session keeps.
#include <string>

#include "rutil/Data.h"
#include "ua/BaseDialog.h"

class PublishDialog : public BaseDialog {
 public:
  std::string mTarget;
  resip::Data mEntityTag;  // SIP-ETag of the last 2xx; empty before it
  int mExpires = 3600;
};
