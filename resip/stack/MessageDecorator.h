#pragma once

#include "rutil/Data.h"

namespace resip
{

class SipMessage;
class Tuple;

// Changes a message just before it is sent, and can undo that change.
class MessageDecorator
{
public:
   virtual ~MessageDecorator() = default;
   virtual void decorateMessage(SipMessage& msg, const Tuple& source, const Tuple& destination,
                                const Data& sigcompId) = 0;
   virtual void rollbackMessage(SipMessage& msg) = 0;
   virtual MessageDecorator* clone() const = 0;
   virtual bool copyToStackCancels() const { return false; }
   virtual bool copyToStackFailureAcks() const { return false; }
};

}  // namespace resip
