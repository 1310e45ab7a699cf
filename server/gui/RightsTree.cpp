/*
 * Builds a flat list of eight checkable rights and converts it to and from a string of "1" and "0"
 * flags. Both showRights and collectRights walk the items by index, so the order of kRightKeys is
 * also the character order of the rights string. Each caption is looked up in the translation
 * table under the same key.
 */
#include "server/gui/RightsTree.h"

namespace kro::server {
namespace {

constexpr const char* kRightKeys[] = {"s_voice",     "s_file",   "s_video",  "s_screeshot",
                                      "s_invite",    "s_invisible", "s_detail", "s_broad"};

}  // namespace

RightsTree::RightsTree(QWidget* parent) : QTreeWidget(parent), m_texts(QStringLiteral(":/lang/ServerRights.tsv")) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    for (const char* key : kRightKeys) {
        auto* item = new QTreeWidgetItem(this, {m_texts.text(QString::fromLatin1(key))});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
}

void RightsTree::showRights(const QString& rights) {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        // A short string clears the items it does not reach: for example, "101" ticks items 0 and
        // 2 and clears items 1 and 3 to 7.
        const bool granted = i < rights.size() && rights[i] == QLatin1Char('1');
        topLevelItem(i)->setCheckState(0, granted ? Qt::Checked : Qt::Unchecked);
    }
}

QString RightsTree::collectRights() const {
    QString rights;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        rights += topLevelItem(i)->checkState(0) == Qt::Checked ? QLatin1Char('1') : QLatin1Char('0');
    }
    return rights;
}

}  // namespace kro::server
