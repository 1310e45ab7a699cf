#include "ui/SingleInstance.h"

#include <QDir>

#include <unistd.h>

namespace kro {

SingleInstance::SingleInstance(const QString& name)
    : m_lock(std::make_unique<QLockFile>(
          QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2.lock").arg(name).arg(::getuid())))) {
    m_first = m_lock->tryLock(0);
}

}  // namespace kro
