#pragma once
// Helpers shared by the source files of SdpCreator; not for other users.
#include <string>

// "SdpCreator::Method()" for the "%s: ..." prefix of log lines; the pretty name of a method
// returning SdpCreator::Codec would not cut cleanly.
#define SDPCREATOR_METHOD ((std::string("SdpCreator::") + __func__ + "()").c_str())
