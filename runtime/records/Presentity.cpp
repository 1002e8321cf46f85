#include "runtime/records/Presentity.h"

#include "runtime/Log.h"
#include "runtime/StringUtil.h"

namespace {

template <typename T>
void DeleteAll(std::vector<T*>& items) {
  for (T* item : items) delete item;  // null entries are allowed and skipped
  items.clear();
}

}  // namespace

Element::Attribute::Attribute(const std::string& name, const std::string& value,
                              const std::string& prefix)
    : mName(name), mValue(value), mPrefix(toLower(prefix)) {}

Element::Attribute::~Attribute() = default;

Element::Element(const std::string& name, const std::string& value, const std::string& prefix)
    : mName(name), mValue(value), mPrefix(toLower(prefix)) {
  IMS_LOG(2, "New element: %s", mName.c_str());
}

Element::~Element() {
  DeleteAll(mAttributes);
  DeleteAll(mChildren);
}

PresenceTuple::PresenceTuple(std::vector<Element*>& extensions, std::vector<Element*>& notes,
                             const std::string& timestamp)
    : mExtensions(extensions), mNotes(notes), mTimestamp(timestamp) {}

PresenceTuple::~PresenceTuple() {
  DeleteAll(mExtensions);
  DeleteAll(mNotes);
}

PersonTuple::PersonTuple(const std::string& statusIcon, std::vector<Element*>& extensions,
                         std::vector<Element*>& notes, const std::string& timestamp)
    : PresenceTuple(extensions, notes, timestamp), mStatusIcon(statusIcon) {}

PersonTuple::~PersonTuple() = default;

ServiceTuple::Status::Status() = default;

ServiceTuple::Status::Status(const std::string& basic) : mBasic(basic) {}

ServiceTuple::Status::~Status() = default;

ServiceTuple::ServiceTuple(const std::string& serviceId, const std::string& id,
                           const std::string& version, const std::string& description,
                           ServiceTuple::Status& status, std::vector<Element*>& capabilities,
                           std::vector<Element*>& contacts, std::vector<Element*>& extensions,
                           std::vector<Element*>& notes, const std::string& timestamp)
    : PresenceTuple(extensions, notes, timestamp),
      mServiceId(serviceId),
      mId(id),
      mVersion(version),
      mDescription(description),
      mStatus(status),
      mCapabilities(capabilities),
      mContacts(contacts) {}

ServiceTuple::~ServiceTuple() {
  DeleteAll(mCapabilities);
  DeleteAll(mContacts);
}

DeviceTuple::DeviceTuple(const std::string& deviceId, std::vector<Element*>& capabilities,
                         std::vector<Element*>& descriptions, std::vector<Element*>& extensions,
                         std::vector<Element*>& notes, const std::string& timestamp)
    : PresenceTuple(extensions, notes, timestamp),
      mDeviceId(deviceId),
      mCapabilities(capabilities),
      mDescriptions(descriptions) {}

DeviceTuple::~DeviceTuple() {
  DeleteAll(mCapabilities);
  DeleteAll(mDescriptions);
}

Presentity::Presentity(const std::string& entity, std::vector<PersonTuple*>& persons,
                       std::vector<ServiceTuple*>& services, std::vector<DeviceTuple*>& devices,
                       std::vector<Element*>& notes, const std::string& timestamp)
    : mEntity(entity),
      mPersons(persons),
      mServices(services),
      mDevices(devices),
      mNotes(notes),
      mTimestamp(timestamp) {}

Presentity::~Presentity() {
  DeleteAll(mPersons);
  DeleteAll(mServices);
  DeleteAll(mDevices);
  DeleteAll(mNotes);
}
