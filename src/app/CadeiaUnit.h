#pragma once
// The main window's state for the chain of the "Projeto" window: the mesh history of each key
// whose image window closed, given back when the key is shown again.
#include <map>

#include "app/PrincipalUnit.h"
#include "mesh/window/ImagemComMalhaUnit.h"

namespace qx {

struct TPrincipal::HistoriasDaCadeia {
  std::map<int, TImagemComMalha::CopiaDoHistorico> porChave;  // by the key's id
};

}  // namespace qx
