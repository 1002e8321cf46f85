#include "tests/host/Managers.h"

#include "call/CallManager.h"
#include "messaging/IMManager.h"
#include "presence/OptionsManager.h"
#include "presence/PresenceManager.h"
#include "registration/RegistrationManager.h"
#include "runtime/ZelIms.h"
#include "services/DizSipDialogManager.h"
#include "services/EucManager.h"
#include "services/ImsSmsManager.h"
#include "services/IshManager.h"
#include "services/VshManager.h"
#include "services/XqManager.h"
#include "ua/AlarmManager.h"
#include "ua/ConfigManager.h"
#include "ua/DnsManager.h"
#include "ua/KeepAliveManager.h"
#include "ua/OutOfTransManager.h"
#include "ua/UserAgentManager.h"
#include "xcap/SSManager.h"

namespace zelhost {

std::map<std::string, Handler*> ManagersByName(ZelIms* root) {
  Handler* all[] = {
      root->GetUserAgentManager(), root->GetRegistrationManager(), root->GetImsSmsManager(),
      root->GetCallManager(),      root->GetOutOfTransManager(),   root->GetIMManager(),
      root->GetSSManager(),        root->GetConfigManager(),       root->GetOptionsManager(),
      root->GetAlarmManager(),     root->GetKeepAliveManager(),    root->GetPresenceManager(),
      root->GetDnsManager(),       root->GetIshManager(),          root->GetVshManager(),
      root->GetDizSipDialogManager(), root->GetXqManager(),        root->GetEUCManager(),
  };
  std::map<std::string, Handler*> byName;
  for (Handler* h : all) byName[h->GetName()] = h;
  return byName;
}

}  // namespace zelhost
