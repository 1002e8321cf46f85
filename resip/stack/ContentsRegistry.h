#pragma once

namespace resip
{

// Registers every body class of the stack with the contents factory, once per process;
// safe from any thread and from any file's static start-up. Returns true.
bool registerStackContents();

}  // namespace resip
