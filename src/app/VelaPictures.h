// The program's pictures, drawn at build time and compiled in (image lists
// by index, as the windows name them). A picture that is missing gives an
// empty icon, never an error.
#pragma once

#include "datamodule/VelaDataModule.h"

#include <QIcon>
#include <QImage>

// ilLocFed, 32 × 32: 0 local year, 1 federal year, 2 turnout, 3 elected candidates.
QIcon LocFedImage(int index);
// ilTipoElec: 0 councils, 1 deputies, 2 president, 3 senators, 4 governor, 5 document.
QIcon TipoElecImage(int index);
// The ilTipoElec image of an election kind; -1 for none.
int TipoElecImageIndex(TTipoEleccion kind);
// ilUpBtnImageList: 10 a page's close mark, 11 the home page, 14 about.
QIcon UpBtnImage(int index);
// The glyph of the configuration menu's button.
QIcon ConfigGlyph();
QImage ParticipacionPicture();
// The logo of a printed table's pages.
QImage PrintLogoPicture();
