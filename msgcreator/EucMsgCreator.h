#pragma once
// Builds end-user confirmation messages for one profile; the profile owns it.
class ImsUserProfile;

class EucMsgCreator {
 public:
  explicit EucMsgCreator(ImsUserProfile* profile) : mProfile(profile) {}
  virtual ~EucMsgCreator() = default;
  EucMsgCreator(const EucMsgCreator&) = delete;
  EucMsgCreator& operator=(const EucMsgCreator&) = delete;

  ImsUserProfile* GetProfile() const { return mProfile; }

 protected:
  ImsUserProfile* mProfile;
};
