// A received NOTIFY body as every presence-side reader takes it: a PIDF or PIDF-diff body, a
// call conference and a group-chat conference document, a group list and group info, a
// resource-list part, and the gzip expansion (whose result, when there is one, goes through
// the same readers).
#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "presence/PidfContents.h"
#include "presence/ZlibUtils.h"
#include "presence/states/SubscribeInitial.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/Mime.h"
#include "resip/stack/PlainContents.h"
#include "runtime/Log.h"
#include "runtime/records/ConfSubscribeInfo.h"
#include "runtime/records/GroupChatRecords.h"
#include "runtime/records/PresenceInfoRecords.h"
#include "xml/XMLNode.h"
#include "xml/XMLReader.h"

namespace
{

void readAll(SubscribeInitial& state, const std::string& text)
{
   for (const char* subtype : {"pidf+xml", "pidf-diff+xml"})
   {
      PidfContents pidf(resip::HeaderFieldValue(text.data(), static_cast<unsigned>(text.size())),
                        resip::Mime("application", subtype));
      NewPresenceInfo info(0, "fuzz");
      info.mContacts.push_back(std::make_unique<ContactInfo>());
      std::map<std::string, int> index{{"", 0}};
      state.GetPresenceInfoFromPidfXml(&info, index, &pidf, text);
   }
   {
      NewPresenceInfo info(0, "fuzz");
      std::map<std::string, int> index;
      resip::PlainContents part(resip::Data(text.data(), text.size()));
      state.GetPresenceInfoFromRlmiXml(info, index, &part);
   }
   XMLReader reader(text);
   std::list<XMLNode> roots;
   if (!reader.getRootNodes(roots) || roots.empty())
   {
      return;
   }
   XMLNode& root = roots.front();
   ConfSubscribeInfo call;
   state.updateConfInfo(&call, root);
   ImConfSubscribeInfo chat;
   state.updateGroupChatInfo(&chat, root);
   ImGroupListSubscribeInfo list;
   state.updateGroupChatList(list, root);
   ImGroupInfoSubscribeInfo group;
   state.updateGroupChatInfo(group, root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   zelfuzz::quietLog();
   static const bool quiet = [] {
      SetLogLevel(0);
      return true;
   }();
   (void)quiet;
   static SubscribeInitial state;
   const std::string text(reinterpret_cast<const char*>(data), size);
   readAll(state, text);
   try
   {
      const std::string inflated = ZlibUtils::Decompress(text);
      readAll(state, inflated);
   }
   catch (const std::runtime_error&)
   {
   }
   return 0;
}
