#pragma once
// Builds chat, file transfer and standalone messages for one profile; the profile owns it.
class ImsUserProfile;

class IMMsgCreator {
 public:
  explicit IMMsgCreator(ImsUserProfile* profile) : mProfile(profile) {}
  virtual ~IMMsgCreator() = default;
  IMMsgCreator(const IMMsgCreator&) = delete;
  IMMsgCreator& operator=(const IMMsgCreator&) = delete;

  ImsUserProfile* GetProfile() const { return mProfile; }

 protected:
  ImsUserProfile* mProfile;
};
