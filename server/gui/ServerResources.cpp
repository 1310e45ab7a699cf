#include "server/gui/ServerResources.h"

#include <QtGlobal>

// Outside any namespace: the resource initialiser is a global function.
static void initServerQrc() { Q_INIT_RESOURCE(server); }

namespace kro::server {

void loadServerResources() { initServerQrc(); }

}  // namespace kro::server
