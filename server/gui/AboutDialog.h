/*
 * Declares the server's About dialog, built whole in its constructor.
 */
#pragma once

#include <QDialog>

namespace kro::server {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);
};

}  // namespace kro::server
