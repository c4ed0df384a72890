// What the commands that draw the windows' pictures (table, chart, map,
// history) share: the application object of QtGui, which needs no screen and
// no widget, and an election opened the way a results window opens it.
#pragma once

#include "cli/CommandLine.h"
#include "datamodule/VelaDataModule.h"
#include "results/Reagregacion.h"
#include "results/ResultadosServer.h"

#include <iosfwd>
#include <string>

// The results window's title mask.
extern const char* const kWindowTitleMask;

// Creates the QtGui application object on first use (offscreen unless
// QT_QPA_PLATFORM says otherwise); false (and a message) when an application
// object without QtGui already runs in this process. No widget is made.
bool EnsureGuiApplication(const std::string& command, std::ostream& err);

// A number option from lo to hi with the message the table, chart and map share.
TOption RangeOption(const std::string& name, int64_t lo, int64_t hi);

// Election keyText of the catalogue in dir, its results server open and its
// candidacy groups set. Raises the library's error for an unknown key. With
// a plan other than the election's own (--plan), the server reads the
// election summed into that plan's districts, which the district column names.
struct TOpenElection {
    TOpenElection(const std::string& dir, const std::string& keyText, int key,
                  const std::string& plan = {});
    TVelaDataMod dm;        // declared first: the server reads the data module's dataset
    TReagregado reagregado; // with another plan; its Datos are null otherwise
    TOvdaResultadosServer server;
    int key;
    // The method line ("Calculado por secciones ...", and whether some
    // figures are estimates), "" in the own plan.
    std::string Nota() const { return reagregado.Datos ? reagregado.Nota() : std::string(); }
};

// The --plan option of the commands that open an election.
TOption PlanOption();
