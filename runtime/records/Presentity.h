#pragma once
// The device's own presence document as the host builds it: person, service and device tuples
// and free-form elements. Ownership is strictly downward: a constructor takes over the objects
// its vectors point at (the caller must not delete them), and each destructor deletes what it
// owns, skipping null pointers. The composers of xml/ read the public members directly.
#include <string>
#include <vector>

#include "runtime/ZelExport.h"

// One XML element supplied by the host as a tree (capabilities, contacts, notes, extensions).
class ZEL_EXPORT Element {
 public:
  class ZEL_EXPORT Attribute {
   public:
    // The prefix is kept lower-cased; empty means no namespace.
    Attribute(const std::string& name, const std::string& value, const std::string& prefix);
    virtual ~Attribute();
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;

    std::string mName;
    std::string mValue;
    std::string mPrefix;
  };

  // The prefix is kept lower-cased; empty means the element takes its parent's namespace.
  Element(const std::string& name, const std::string& value, const std::string& prefix);
  // Deletes the attributes, then the children.
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  std::string mName;
  std::vector<Attribute*> mAttributes;
  std::vector<Element*> mChildren;
  std::string mValue;  // empty: no text
  std::string mPrefix;
};

class ZEL_EXPORT PresenceTuple {
 public:
  PresenceTuple(std::vector<Element*>& extensions, std::vector<Element*>& notes,
                const std::string& timestamp);
  // Deletes the extensions, then the notes.
  virtual ~PresenceTuple();
  PresenceTuple(const PresenceTuple&) = delete;
  PresenceTuple& operator=(const PresenceTuple&) = delete;

  std::vector<Element*> mExtensions;
  std::vector<Element*> mNotes;
  std::string mTimestamp;  // empty: none
};

class ZEL_EXPORT PersonTuple : public PresenceTuple {
 public:
  PersonTuple(const std::string& statusIcon, std::vector<Element*>& extensions,
              std::vector<Element*>& notes, const std::string& timestamp);
  ~PersonTuple() override;

  std::string mStatusIcon;  // empty: none
};

class ZEL_EXPORT ServiceTuple : public PresenceTuple {
 public:
  class ZEL_EXPORT Status {
   public:
    Status();
    explicit Status(const std::string& basic);
    virtual ~Status();

    bool isEmpty() const { return mBasic.empty(); }

    std::string mBasic;  // "open", "closed", ...
  };

  ServiceTuple(const std::string& serviceId, const std::string& id, const std::string& version,
               const std::string& description, ServiceTuple::Status& status,
               std::vector<Element*>& capabilities, std::vector<Element*>& contacts,
               std::vector<Element*>& extensions, std::vector<Element*>& notes,
               const std::string& timestamp);
  // Deletes the capabilities, then the contacts, then the base's elements.
  ~ServiceTuple() override;

  bool CapabilityPresent() const { return !mCapabilities.empty(); }

  std::string mServiceId;
  std::string mId;  // empty: the composer makes a random one
  std::string mVersion;
  std::string mDescription;
  Status mStatus;
  std::vector<Element*> mCapabilities;
  std::vector<Element*> mContacts;
};

class ZEL_EXPORT DeviceTuple : public PresenceTuple {
 public:
  DeviceTuple(const std::string& deviceId, std::vector<Element*>& capabilities,
              std::vector<Element*>& descriptions, std::vector<Element*>& extensions,
              std::vector<Element*>& notes, const std::string& timestamp);
  // Deletes the capabilities, then the descriptions, then the base's elements.
  ~DeviceTuple() override;

  // The descriptions alone do not count.
  bool CapabilityPresent() const { return !mCapabilities.empty(); }

  std::string mDeviceId;
  std::vector<Element*> mCapabilities;
  std::vector<Element*> mDescriptions;  // written inside the device capabilities
};

class ZEL_EXPORT Presentity {
 public:
  Presentity(const std::string& entity, std::vector<PersonTuple*>& persons,
             std::vector<ServiceTuple*>& services, std::vector<DeviceTuple*>& devices,
             std::vector<Element*>& notes, const std::string& timestamp);
  // Deletes the persons, services, devices and notes, in that order.
  virtual ~Presentity();
  Presentity(const Presentity&) = delete;
  Presentity& operator=(const Presentity&) = delete;

  std::string mEntity;  // empty: the registration's public identity stands in
  std::vector<PersonTuple*> mPersons;
  std::vector<ServiceTuple*> mServices;
  std::vector<DeviceTuple*> mDevices;
  std::vector<Element*> mNotes;
  std::string mTimestamp;  // empty: none
};
