#pragma once
// The call SDP builder of a profile; its media model comes from the profile's complete media
// configuration, so it is built only after that configuration is stored.
class ImsUserProfile;

class SdpCreator {
 public:
  explicit SdpCreator(ImsUserProfile* profile) : mProfile(profile) {}
  virtual ~SdpCreator() = default;
  SdpCreator(const SdpCreator&) = delete;
  SdpCreator& operator=(const SdpCreator&) = delete;

  ImsUserProfile* GetProfile() const { return mProfile; }

 protected:
  ImsUserProfile* mProfile;
};
