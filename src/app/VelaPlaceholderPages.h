// A stand-in for the results window until that is wired in: it loads the
// election through the data module (so a damaged file fails as it will in
// the real window) and says what it holds.
#pragma once

#include <QWidget>

#include <string>

class QLabel;
class TVelaDataMod;

class TPlaceholderResultsForm : public QWidget {
    Q_OBJECT
public:
    TPlaceholderResultsForm(TVelaDataMod& dataModule, QWidget* parent);
    // Raises what loading the results file raises.
    void InitializeMe(const std::string& TableName, const std::string& aIndexFields, int IdxKey,
                      const QString& Capt);
    void SelectAsActiveResults();
    int Key() const { return FKey; }

private:
    TVelaDataMod& FData;
    QLabel* FText;
    int FKey = 0;
};
