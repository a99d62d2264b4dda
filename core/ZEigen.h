// Eigen-solver for symmetric matrices: Householder reduction to tridiagonal
// form, QL iteration with implicit shifts, eigenvalues sorted largest first.
// Solving is provided for 3x3 matrices.
#pragma once

#include <vector>

class ZEigen {
public:
  int Size;
  std::vector<std::vector<float>> Matrix; // filled by the caller; after Solve the eigenvectors as columns
  std::vector<float> Diagonal;            // after Solve the eigenvalues, largest first
  std::vector<float> SubDiagonal;         // work space of the tridiagonal form

  explicit ZEigen(int size); // asserts when size < 2; a negative size allocates nothing

  // Eigenvalues into Diagonal (decreasing), eigenvectors into the columns of Matrix. Returns false
  // when the QL iteration needed more than 32 steps for an eigenvalue (the sort still runs), and
  // false without touching anything when Size is not 3.
  bool Solve();

private:
  void Tridiagonal3();
  bool QLAlgorithm();
  void DecreasingSort();
};
