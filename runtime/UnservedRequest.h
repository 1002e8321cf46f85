#pragma once
// What a manager does with an event it does not serve: log it and, when the payload is a
// pending host request, answer it with failure so that its pool slot is given back.
class EventMessage;
class ZelIms;

bool IgnoreUnknownEvent(ZelIms* root, const char* name, EventMessage& message);
