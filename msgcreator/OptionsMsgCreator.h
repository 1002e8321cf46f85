#pragma once
// Builds OPTIONS requests for one profile; the profile owns it.
class ImsUserProfile;

class OptionsMsgCreator {
 public:
  explicit OptionsMsgCreator(ImsUserProfile* profile) : mProfile(profile) {}
  virtual ~OptionsMsgCreator() = default;
  OptionsMsgCreator(const OptionsMsgCreator&) = delete;
  OptionsMsgCreator& operator=(const OptionsMsgCreator&) = delete;

  ImsUserProfile* GetProfile() const { return mProfile; }

 protected:
  ImsUserProfile* mProfile;
};
