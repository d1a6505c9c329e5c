# Prints signals of a velkrun result file, one row per stored point:
#   python3 read_dsres.py dsres.mat Time u gain.y
import sys

import numpy
import scipy.io

result = scipy.io.loadmat(sys.argv[1])

# The names are the columns of the character matrix "name".
name = result["name"]
names = ["".join(row[j] for row in name).rstrip() for j in range(len(name[0]))]
# Per name, a column of dataInfo: the data matrix that holds the signal (1:
# data_1, constant over the run; 2: data_2; 0: the time, data_2's first row),
# then its row there, negative when the signal is stored with the opposite sign.
info = result["dataInfo"]
points = result["data_2"].shape[1]  # data_2 holds one column per stored point


def signal(variable):
    j = names.index(variable)
    matrix, row = int(info[0, j]), int(info[1, j])
    values = result["data_%d" % (matrix or 2)][abs(row) - 1, :]
    if row < 0:
        values = -values
    if matrix == 1:  # data_1 holds the value at the start and the stop time
        values = numpy.full(points, values[0])
    return values


wanted = sys.argv[2:]
print(" ".join(wanted))
for row in zip(*(signal(variable) for variable in wanted)):
    print(" ".join(str(value) for value in row))
