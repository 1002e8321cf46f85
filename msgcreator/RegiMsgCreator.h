#pragma once
// Builds REGISTER requests for one profile; the profile owns it.
class ImsUserProfile;

class RegiMsgCreator {
 public:
  explicit RegiMsgCreator(ImsUserProfile* profile) : mProfile(profile) {}
  virtual ~RegiMsgCreator() = default;
  RegiMsgCreator(const RegiMsgCreator&) = delete;
  RegiMsgCreator& operator=(const RegiMsgCreator&) = delete;

  ImsUserProfile* GetProfile() const { return mProfile; }

 protected:
  ImsUserProfile* mProfile;
};
