#pragma once
// What a manager does with an event it does not serve: log it and, when the payload is a
// pending host request, answer it with failure so that its pool slot is given back.
class EventMessage;
class Request;
class ZelIms;

bool IgnoreUnknownEvent(ZelIms* root, const char* name, EventMessage& message);

// Answers a host request that is still pending with failure; one already answered is left
// alone. Nothing happens without a root.
void FailPendingRequest(ZelIms* root, Request* request);
// The same for a request taken before its handler ran: only while its slot still holds that
// transaction (the handler may have answered it, and the slot gone to a later request).
void FailPendingRequest(ZelIms* root, Request* request, unsigned int transId);
