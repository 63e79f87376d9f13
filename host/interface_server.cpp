/*
 * Gives the interface server classes their default behaviour: every lookup returns null, and the
 * base server reports no interfaces.
 */
#include "sdk/interface_server.h"

InterfaceServer::~InterfaceServer() = default;
BaseInterface* InterfaceServer::GetInterface(Interface_ID) { return nullptr; }

BaseInterface* BaseInterfaceServer::GetInterface(Interface_ID) { return nullptr; }
int BaseInterfaceServer::NumInterfaces() const { return 0; }
BaseInterface* BaseInterfaceServer::GetInterfaceAt(int) const { return nullptr; }
