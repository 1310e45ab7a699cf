#include "client/windows/ClientResources.h"

#include <QtGlobal>

// Outside any namespace: the resource initialiser is a global function.
static void initClientQrc() { Q_INIT_RESOURCE(client); }

namespace kro::client {

void loadClientResources() { initClientQrc(); }

}  // namespace kro::client
