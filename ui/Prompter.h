#pragma once

#include <QString>

class QWidget;

namespace kro {

// The system's message box: errors with an error icon and OK, information with OK, questions
// with Yes and No. Windows ask through this interface so that tests can answer for the user.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void error(QWidget* parent, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& text) = 0;
    virtual bool question(QWidget* parent, const QString& text) = 0;
    // A question that may also be set aside: Yes, No or Cancel.
    enum class Answer { Yes, No, Cancel };
    virtual Answer choice(QWidget* parent, const QString& text) { return question(parent, text) ? Answer::Yes : Answer::No; }
};

// The real boxes, with the program's title as caption.
class MessageBoxPrompter : public Prompter {
public:
    explicit MessageBoxPrompter(QString title) : m_title(std::move(title)) {}
    void error(QWidget* parent, const QString& text) override;
    void information(QWidget* parent, const QString& text) override;
    bool question(QWidget* parent, const QString& text) override;
    Answer choice(QWidget* parent, const QString& text) override;

private:
    QString m_title;
};

}  // namespace kro
