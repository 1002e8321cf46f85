#pragma once
// Builds the location (PIDF-LO) body of a profile from its geolocation strings, chosen by the
// call kind, the dialled number and the profile's operator. The profile owns it.
#include <string>

class ImsUserProfile;

class GeoMsgCreator {
 public:
  explicit GeoMsgCreator(ImsUserProfile* profile) : mProfile(profile) {}
  virtual ~GeoMsgCreator() {}
  GeoMsgCreator(const GeoMsgCreator&) = delete;
  GeoMsgCreator& operator=(const GeoMsgCreator&) = delete;

  virtual const char* GetName() { return "GEOMSG-CREATOR"; }

  // Call kind 0 a normal request, 7 and 18 emergency calls, others by the number. The whole
  // document, or empty when there is nothing to send (or the writer failed).
  std::string MakeGeoMsg(int kind, std::string entity, std::string number);
  bool IsShortCodeCall(std::string number);

  ImsUserProfile* GetProfile() const { return mProfile; }

 protected:
  ImsUserProfile* mProfile;
};
