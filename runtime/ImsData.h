#pragma once
// Base of every host record (requests, responses, notifications) and of internal payloads.
// The host is compiled against this layout: a reference count, an identifier, and the virtual
// slots destructor, deleting destructor, hook, GetId, SetId in that order.
#include "runtime/Object.h"
#include "runtime/ZelExport.h"

class ZEL_EXPORT ImsData : public Object {
 public:
  ImsData();
  explicit ImsData(int id);
  ImsData(const ImsData& other);
  ImsData& operator=(const ImsData&);
  ~ImsData() override;

  // Kept so that GetId and SetId keep their slots; never called.
  virtual void Hook();
  virtual int GetId();
  virtual void SetId(int id);

 protected:
  int mId;
};
