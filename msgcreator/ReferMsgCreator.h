#pragma once
// Builds call REFER requests for one profile; the profile owns it.
class ImsUserProfile;

class ReferMsgCreator {
 public:
  explicit ReferMsgCreator(ImsUserProfile* profile) : mProfile(profile) {}
  virtual ~ReferMsgCreator() = default;
  ReferMsgCreator(const ReferMsgCreator&) = delete;
  ReferMsgCreator& operator=(const ReferMsgCreator&) = delete;

  ImsUserProfile* GetProfile() const { return mProfile; }

 protected:
  ImsUserProfile* mProfile;
};
