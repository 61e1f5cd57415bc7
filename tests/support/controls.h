#pragma once

// The tests find a window's controls as a tool does: by their component names.
#include <QLatin1String>
#include <QWidget>

// A control of a window by its component name (objectName); warns when there is none.
template <class T> T* Control(const QWidget& window, const char* objectName)
{
    T* control = window.findChild<T*>(QLatin1String(objectName));
    if (!control)
        qWarning("no control %s", objectName);
    return control;
}
