// Unit OrvanBasDS: the dataset layer over one statement (TOrvanDataset), its index definitions, its
// messages and its exception.
#pragma once

#include "dataset/OrvanCustomDataset.h"
#include "dataset/OrvanDSConsts.h"
#include "dataset/OrvanDataset.h"
#include "dataset/OrvanDatasetBlobStream.h"
#include "dataset/OrvanIndexDefs.h"
#include "dataset/OrvanParams.h"
