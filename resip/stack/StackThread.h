#pragma once

#include "rutil/FdSet.h"
#include "rutil/ThreadIf.h"

namespace resip
{

class SipStack;

// The one thread that runs the stack: select over its descriptors until its next timer,
// then let it process.
class StackThread : public ThreadIf
{
public:
   explicit StackThread(SipStack& stack);
   ~StackThread() override;

   // Claims the stack's transports for this thread before it starts, so that transport
   // changes from other threads are posted to it from now on.
   void run() override;
   void thread() override;

protected:
   virtual void buildFdSet(FdSet& fdset);
   virtual unsigned int getTimeTillNextProcessMS() const;
   virtual void preProcess() {}
   virtual void postProcess() {}

private:
   SipStack& mStack;
};

}  // namespace resip
