#pragma once
// The 18 managers through the root's accessors, by log name.
#include <map>
#include <string>

class Handler;
class ZelIms;

namespace zelhost {
std::map<std::string, Handler*> ManagersByName(ZelIms* root);
}
