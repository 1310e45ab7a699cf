#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace kro {

// One instance per name and desktop user: the first takes a lock file in the temporary folder
// and holds it for its life; a later one finds it taken.
class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    bool isFirst() const { return m_first; }

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_first = false;
};

}  // namespace kro
