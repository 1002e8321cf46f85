#pragma once
// Builds the location (PIDF-LO) body of a profile from its geolocation block.
class ImsUserProfile;

class GeoMsgCreator {
 public:
  explicit GeoMsgCreator(ImsUserProfile* profile) : mProfile(profile) {}
  virtual ~GeoMsgCreator() = default;
  GeoMsgCreator(const GeoMsgCreator&) = delete;
  GeoMsgCreator& operator=(const GeoMsgCreator&) = delete;

  ImsUserProfile* GetProfile() const { return mProfile; }

 protected:
  ImsUserProfile* mProfile;
};
