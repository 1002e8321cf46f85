#pragma once
// The links the layers below reach the service managers through, installed by the root.
class ZelIms;

void InstallServiceLinks(ZelIms* root);
