-- A 5x5 bingo card: 25 numbers row by row, 0 for the free centre.
BingoCard = {}
BingoCard.__index = BingoCard

local LINES = {}
for r = 0, 4 do LINES[#LINES + 1] = {name = "row " .. (r + 1), r * 5 + 1, r * 5 + 2, r * 5 + 3, r * 5 + 4, r * 5 + 5} end
for c = 1, 5 do LINES[#LINES + 1] = {name = "column " .. c, c, c + 5, c + 10, c + 15, c + 20} end
LINES[#LINES + 1] = {name = "diagonal", 1, 7, 13, 19, 25}
LINES[#LINES + 1] = {name = "anti-diagonal", 5, 9, 13, 17, 21}

function BingoCard.new(numbers)
  local card = setmetatable({numbers = numbers, daubed = {}, cellOf = {}}, BingoCard)
  for cell, n in ipairs(numbers) do
    if n == 0 then card.daubed[cell] = true else card.cellOf[n] = cell end
  end
  return card
end

-- The cell (1-25) holding n, or nil.
function BingoCard:cell(n)
  return self.cellOf[n]
end

function BingoCard:daub(cell)
  self.daubed[cell] = true
end

-- The first full line's name, or nil.
function BingoCard:line()
  for _, line in ipairs(LINES) do
    local full = true
    for k = 1, 5 do
      if not self.daubed[line[k]] then full = false break end
    end
    if full then return line.name end
  end
  return nil
end

function BingoCard:rows()
  local out = {}
  for r = 0, 4 do
    local cells = {}
    for c = 1, 5 do
      local cell = r * 5 + c
      local n = self.numbers[cell]
      cells[c] = string.format(self.daubed[cell] and "[%2s]" or " %2s ", n == 0 and "**" or tostring(n))
    end
    out[#out + 1] = table.concat(cells)
  end
  return out
end
