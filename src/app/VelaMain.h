// The program's main window. For now the shell that later windows plug into.
#pragma once

#include <QMainWindow>

class TVelamarMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TVelamarMainForm(QWidget* parent = nullptr);
};
