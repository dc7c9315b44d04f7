#pragma once
// The platform's message box: shown without an owner window; the calling thread
// waits until it is closed. Front-ends install the handler that shows it (a modal
// box on the GUI thread, standard error in the terminal, a recorder in tests).
#include <string>

enum class MsgIcon { None, Error, Warning, Information };

class IMessageBoxHandler {
public:
    virtual ~IMessageBoxHandler() = default;
    virtual void Show(const std::u16string& text, const std::u16string& caption, MsgIcon icon) = 0;
};

// Installs the handler for the whole process; nullptr restores the default, which
// prints the caption and the text to standard error.
void SetMessageBoxHandler(IMessageBoxHandler* handler);

void MessageBox(const std::u16string& text, const std::u16string& caption, MsgIcon icon);
